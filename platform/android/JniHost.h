// The host services of the Android app, reached through JNI: static methods of the
// host activity ("openRatePage", "SaveImageAndroidJNI", "JNIToast") and of the native
// alert class ("showNativeAlert"). Each call looks its method up by class, name and
// signature; a failed lookup is a silent no-op with the pending exception cleared.
// Local references are released before each call returns, so a long loop of calls
// from one native frame does not grow the local reference table.
#pragma once

#include <jni.h>

#include <string>

#include "engine/platform/Host.h"

namespace android_glue {

class JniHost : public engine::Host {
public:
    // Takes global references to the classes it finds (either may be missing).
    JniHost(JavaVM* vm, JNIEnv* env, const char* activityClass, const char* alertClass);
    // At library unload. Not done in the destructor: at process exit the VM may be gone.
    void releaseClasses(JNIEnv* env);

    bool openRatePage() override;
    bool saveImageAndShare(const std::string& fileName) override;
    bool showToast() override;
    std::optional<std::string> showNativeAlert(const engine::AlertTexts& texts) override;

private:
    JNIEnv* env() const;
    jmethodID staticMethod(JNIEnv* env, jclass cls, const char* name, const char* signature) const;
    // Calls the activity's static method `name` taking and returning nothing.
    bool callActivity(const char* name);

    JavaVM* vm_;
    jclass activity_ = nullptr;  // global reference
    jclass alert_ = nullptr;     // global reference
};

// Converts a Java string to UTF-8 (modified UTF-8 as JNI gives it); null gives "".
std::string toStdString(JNIEnv* env, jstring s);

}  // namespace android_glue
