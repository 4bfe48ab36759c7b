package com.example.other;

/** Another NoteParser.java, of another package. */
final class NoteParser {}
