/*
 * Turns the game's host service calls into calls of static Java methods. The constructor pins the
 * two classes; each service then fetches the current thread's JNIEnv, looks its method up, makes
 * the call and clears an exception the Java side raised. A missing class, method or environment
 * ends as null in staticMethod, and the service reports false or an empty optional.
 */
#include "platform/android/JniHost.h"

namespace android_glue {

namespace {

// A class found once at load time, while the app's class loader is current.
jclass globalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (!local) {
        env->ExceptionClear();
        return nullptr;
    }
    // FindClass gives a local reference that dies with the native frame; later calls use the
    // class, so it needs a global one.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// Releases a local reference when it goes out of scope.
class LocalRef {
public:
    LocalRef(JNIEnv* env, jobject ref) : env_(env), ref_(ref) {}
    ~LocalRef() {
        if (ref_) env_->DeleteLocalRef(ref_);
    }
    // A copy would delete the same reference twice.
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    jstring str() const { return static_cast<jstring>(ref_); }

private:
    JNIEnv* env_;
    jobject ref_;
};

// A Java exception thrown by the host must not stay pending in native code.
bool clearException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

}  // namespace

std::string toStdString(JNIEnv* env, jstring s) {
    if (!s) return {};
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars) {
        clearException(env);
        return {};
    }
    // The text is copied before the buffer goes back to the VM. Modified UTF-8 writes U+0000 as
    // two non-zero bytes, so the copy does not stop early at one inside the string.
    std::string out(chars);
    env->ReleaseStringUTFChars(s, chars);
    return out;
}

JniHost::JniHost(JavaVM* vm, JNIEnv* env, const char* activityClass, const char* alertClass)
    : vm_(vm), activity_(globalClass(env, activityClass)), alert_(globalClass(env, alertClass)) {}

void JniHost::releaseClasses(JNIEnv* e) {
    if (activity_) e->DeleteGlobalRef(activity_);
    if (alert_) e->DeleteGlobalRef(alert_);
    // With the classes null, staticMethod refuses later calls instead of using dead references.
    activity_ = alert_ = nullptr;
}

JNIEnv* JniHost::env() const {
    JNIEnv* e = nullptr;
    // A JNIEnv belongs to one thread, so it is asked for on each call and not stored. On a thread
    // not attached to the VM this fails and the service does nothing.
    if (vm_->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) != JNI_OK) return nullptr;
    return e;
}

jmethodID JniHost::staticMethod(JNIEnv* e, jclass cls, const char* name, const char* signature) const {
    if (!e || !cls) return nullptr;
    jmethodID id = e->GetStaticMethodID(cls, name, signature);
    if (!id) clearException(e);
    return id;
}

bool JniHost::callActivity(const char* name) {
    JNIEnv* e = env();
    jmethodID id = staticMethod(e, activity_, name, "()V");
    if (!id) return false;
    e->CallStaticVoidMethod(activity_, id);
    clearException(e);
    // True means the method was found and called, even if it threw.
    return true;
}

bool JniHost::openRatePage() { return callActivity("openRatePage"); }

bool JniHost::saveImageAndShare(const std::string& fileName) {
    JNIEnv* e = env();
    jmethodID id = staticMethod(e, activity_, "SaveImageAndroidJNI", "(Ljava/lang/String;)V");
    if (!id) return false;
    LocalRef name(e, e->NewStringUTF(fileName.c_str()));
    if (!name.str()) {
        clearException(e);
        return false;
    }
    e->CallStaticVoidMethod(activity_, id, name.str());
    clearException(e);
    return true;
}

bool JniHost::showToast() { return callActivity("JNIToast"); }

std::optional<std::string> JniHost::showNativeAlert(const engine::AlertTexts& t) {
    JNIEnv* e = env();
    jmethodID id = staticMethod(
        e, alert_, "showNativeAlert",
        "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    if (!id) return std::nullopt;
    LocalRef title(e, e->NewStringUTF(t.title.c_str()));
    LocalRef message(e, e->NewStringUTF(t.message.c_str()));
    LocalRef cancel(e, e->NewStringUTF(t.cancelText.c_str()));
    LocalRef ret(e, e->NewStringUTF(t.returnText.c_str()));
    LocalRef other(e, e->NewStringUTF(t.otherText.c_str()));
    if (clearException(e)) return std::nullopt;
    // All five parameters are strings, so a swapped order would pass the lookup unnoticed; it must
    // stay title, message, cancel, return, other.
    LocalRef key(e, e->CallStaticObjectMethod(alert_, id, title.str(), message.str(), cancel.str(), ret.str(),
                                              other.str()));
    if (clearException(e)) return std::nullopt;
    return toStdString(e, key.str());
}

}  // namespace android_glue
