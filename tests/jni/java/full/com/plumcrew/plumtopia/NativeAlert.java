package com.plumcrew.plumtopia;

// Stands in for the host's alert class: hands out keys and lets the test dismiss them.
public class NativeAlert {
    public static int shown;
    public static String lastTexts;

    public static String showNativeAlert(String title, String message, String cancel, String ret, String other) {
        shown++;
        lastTexts = title + "|" + message + "|" + cancel + "|" + ret + "|" + other;
        return "key-" + shown;
    }

    public static native void alertDidDismiss(String key, int buttonIndex);
}
