package com.plumcrew.plumtopia;

// Stands in for the host activity: records the game's calls.
public class AppActivity {
    public static int rateCalls;
    public static int toastCalls;
    public static String lastShared;
    public static int shareCalls;

    public static void openRatePage() { rateCalls++; }
    public static void SaveImageAndroidJNI(String fileName) { lastShared = fileName; shareCalls++; }
    public static void JNIToast() { toastCalls++; }
}
