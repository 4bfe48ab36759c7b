package com.example.crashy;

/** Reads the title line of a note. */
public class NoteParser {
    public String parse(String text) {
        String first = text.split("\n")[0];
        return new Header(first).title();
    }

    static class Header {
        private final String line;

        Header(String line) {
            this.line = line;
        }

        String title() {
            String title = line.substring(line.indexOf(':') + 1).trim();
            if (title.isEmpty()) {
                throw new NoteFormatException("empty title in '" + line + "'");
            }
            return title;
        }
    }
}
