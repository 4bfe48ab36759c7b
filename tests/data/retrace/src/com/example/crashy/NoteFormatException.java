package com.example.crashy;

/** A note whose text does not read as a note. */
public class NoteFormatException extends IllegalStateException {
    public NoteFormatException(String message) {
        super(message);
    }
}
