package com.plumcrew.plumtopia;

// A host that lacks the game's methods: one has the wrong signature, the others are absent.
// The counters match the full host's so one test program compiles against both.
public class AppActivity {
    public static int rateCalls;
    public static int shareCalls;
    public static int toastCalls;
    public static String lastShared;
    public static void openRatePage(int unexpected) { rateCalls++; }
}
