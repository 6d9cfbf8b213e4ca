package com.plumcrew.plumtopia.test;

// Calls into the engine's host services through the glue under test.
public class Driver {
    public static native void recordDismissals();
    public static native String takeDismissals();
    public static native boolean openRate();
    public static native boolean share(String fileName);
    public static native boolean toast();
    public static native String showAlert(String title, String message, String cancel, String ret, String other);
    public static native int callLoop(int times);
}
