package com.plumcrew.plumtopia.test;

import com.plumcrew.plumtopia.AppActivity;
import com.plumcrew.plumtopia.NativeAlert;

// Run as: HostTest full|missing. Exits 1 with a message on the first failed check.
public class HostTest {
    static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAILED: " + what);
            System.exit(1);
        }
    }

    static void full() {
        check(Driver.openRate(), "openRatePage is found");
        check(AppActivity.rateCalls == 1, "openRatePage reached the host once");
        check(Driver.share("PlumcrewTeamPic.png"), "SaveImageAndroidJNI is found");
        check("PlumcrewTeamPic.png".equals(AppActivity.lastShared), "the file name reached the host");
        check(Driver.toast() && AppActivity.toastCalls == 1, "JNIToast reached the host");

        String key = Driver.showAlert("congratulation", "reset?", "Keep Playing", "Yes", "");
        check("key-1".equals(key), "the alert's key comes back: " + key);
        check("congratulation|reset?|Keep Playing|Yes|".equals(NativeAlert.lastTexts), "texts in order");
        int[] buttons = {-1, -2, -3};
        for (int b : buttons) {
            NativeAlert.alertDidDismiss(key, b);
            String got = Driver.takeDismissals();
            check(("key-1:" + b + ";").equals(got), "dismissal with button " + b + " delivered: " + got);
        }

        String first = Driver.showAlert("a", "b", "c", "d", "");
        String second = Driver.showAlert("e", "f", "g", "h", "");
        check(!first.equals(second), "two alerts get two keys");
        NativeAlert.alertDidDismiss(second, -2);
        NativeAlert.alertDidDismiss(first, -1);
        String got = Driver.takeDismissals();
        check((second + ":-2;" + first + ":-1;").equals(got), "both dismissals delivered in order: " + got);

        int found = Driver.callLoop(10000);
        check(found == 40000, "every call of the loop found its method: " + found);
        check(AppActivity.rateCalls == 10001 && AppActivity.shareCalls == 10001, "the loop reached the host");
    }

    static void missing() {
        check(!Driver.openRate(), "a wrong signature is not found");
        check(AppActivity.rateCalls == 0, "nothing called");
        check(!Driver.share("PlumcrewTeamPic.png"), "a missing method is not found");
        check(!Driver.toast(), "a missing toast is not found");
        check(Driver.showAlert("t", "m", "c", "r", "") == null, "a missing alert method gives no key");
        check(Driver.callLoop(10000) == 0, "the loop finds nothing and throws nothing");
    }

    public static void main(String[] args) {
        System.loadLibrary("plumtopia_jnitest");
        Driver.recordDismissals();
        if (args.length == 1 && args[0].equals("full")) full();
        else if (args.length == 1 && args[0].equals("missing")) missing();
        else check(false, "usage: HostTest full|missing");
        System.out.println("OK");
    }
}
