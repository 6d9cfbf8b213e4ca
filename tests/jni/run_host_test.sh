#!/usr/bin/env bash
# Compiles the Java test host and runs it in a real JVM with JNI checking; any JNI
# warning fails the test. Usage: run_host_test.sh full|missing LIBDIR SRCDIR OUTDIR
set -euo pipefail
variant=$1 libdir=$2 src=$3 out=$4/$1
rm -rf "$out" && mkdir -p "$out"
javac -d "$out" $(find "$src/java/$variant" "$src/java/test" -name '*.java')
log=$out/jvm.log
status=0
java -Xcheck:jni -Djava.library.path="$libdir" -cp "$out" com.plumcrew.plumtopia.test.HostTest "$variant" >"$log" 2>&1 || status=$?
cat "$log"
if grep -Eiq 'WARNING|FATAL ERROR' "$log"; then
  echo "JNI check reported a problem"
  exit 1
fi
[[ $status -eq 0 ]] && grep -qx OK "$log"
