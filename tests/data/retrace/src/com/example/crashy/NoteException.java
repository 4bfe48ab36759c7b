package com.example.crashy;

/** A note that could not be opened. */
public class NoteException extends RuntimeException {
    public NoteException(String message, Throwable cause) {
        super(message, cause);
    }
}
