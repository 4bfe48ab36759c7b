#!/usr/bin/env bash
# Makes the retrace fixtures again from the program in src/: ProGuard (Debian's
# proguard-cli) shrinks and obfuscates it into mapping.txt, the obfuscated
# program's crash becomes the logcat lines of crash.brief.log, and ProGuard's
# ReTrace writes retrace.txt from the same trace. Needs javac, java and proguard;
# the tests read the committed files only (scripts/install-deps.sh
# --with-fixture-tools installs the tools).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

javac -g --release 8 -d "$work/classes" $(find "$here/src" -name '*.java')
(cd "$work/classes" && jar cf "$work/in.jar" .)
(cd "$work" && proguard -injars in.jar -outjars out.jar -printmapping "$work/mapping.txt" @"$here/proguard.pro" >/dev/null)
cp "$work/mapping.txt" "$here/mapping.txt"

# The crash as the JVM writes it, without its "Exception in thread" words,
# which logcat's AndroidRuntime lines do not have.
java -cp "$work/out.jar" com.example.crashy.Main 2> "$work/raw.txt" >/dev/null && exit 1
sed -e 's/^Exception in thread "[^"]*" //' "$work/raw.txt" > "$work/trace.txt"

{
  echo 'I/ActivityManager(  612): Start proc 4242:com.example.crashy/u0a77 for activity com.example.crashy/.Main'
  echo 'D/Notes   ( 4242): opening first'
  echo 'E/AndroidRuntime( 4242): FATAL EXCEPTION: main'
  echo 'E/AndroidRuntime( 4242): Process: com.example.crashy, PID: 4242'
  sed -e 's/^/E\/AndroidRuntime( 4242): /' "$work/trace.txt"
  echo 'I/Process ( 4242): Sending signal. PID: 4242 SIG: 9'
} > "$here/crash.brief.log"

java -jar /usr/share/java/proguard-retrace.jar "$work/mapping.txt" "$work/trace.txt" > "$here/retrace.txt"
