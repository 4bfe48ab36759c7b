package com.example.crashy

/** A Kotlin file, named once. */
fun checkTitle(title: String) = require(title.isNotEmpty())
