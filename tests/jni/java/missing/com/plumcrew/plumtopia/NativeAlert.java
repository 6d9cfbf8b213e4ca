package com.plumcrew.plumtopia;

// An alert class without showNativeAlert.
public class NativeAlert {
    public static String lastTexts;
    public static native void alertDidDismiss(String key, int buttonIndex);
}
