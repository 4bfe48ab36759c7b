package com.example.crashy;

/** Loads a note that does not parse: the crash the fixtures are made of. */
public class Main {
    public static void main(String[] args) {
        NoteRepository repository = new NoteRepository();
        int total = 0;
        for (String name : new String[] {"first", "broken"}) {
            total += repository.open(name).length();
        }
        System.out.println(total);
    }
}
