package com.example.tools;

/** The other Main.java. */
public final class Main {
    public static void main(String[] args) {}
}
