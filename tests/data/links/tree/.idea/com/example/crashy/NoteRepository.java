package com.example.crashy;
// Hidden: never indexed.
final class NoteRepository {}
