package com.example.crashy;

/** One of two files named Main.java: the one its package's path names. */
public final class Main {
    public static void main(String[] args) {
        new NoteRepository().open("broken");
    }
}
