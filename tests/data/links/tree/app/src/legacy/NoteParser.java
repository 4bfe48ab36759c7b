// A folder that does not follow the package: found by its package line.
package com.example.crashy;

final class NoteParser {
    static Note parse(String text) {
        return null;
    }
}
