package com.example.crashy;

/** Found by the path its package gives. */
final class NoteRepository {
    Note open(String name) {
        return NoteParser.parse(name);
    }
}
