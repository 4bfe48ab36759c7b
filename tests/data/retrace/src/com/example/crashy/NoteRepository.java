package com.example.crashy;

/** Opens notes by name, and says which one failed. */
public class NoteRepository {
    private final NoteParser parser = new NoteParser();

    public String open(String name) {
        try {
            return parser.parse(contentsOf(name));
        } catch (RuntimeException error) {
            throw new NoteException("cannot open note " + name, error);
        }
    }

    private String contentsOf(String name) {
        if (name.startsWith("b")) {
            return "title:\nbody";
        }
        return "title: " + name + "\nbody";
    }
}
