// The library's entry on Android: the host loads it, JNI_OnLoad runs the game's native
// entry, installs the JNI host services and registers the alert class's native
// "alertDidDismiss". The class names are build settings.
#include <jni.h>

#include <memory>

#include "engine/platform/Host.h"
#include "game/app/NativeEntry.h"
#include "platform/android/JniHost.h"

#ifndef PLUMTOPIA_ACTIVITY_CLASS
#error "PLUMTOPIA_ACTIVITY_CLASS must name the host activity class, e.g. com/plumcrew/plumtopia/AppActivity"
#endif
#ifndef PLUMTOPIA_ALERT_CLASS
#error "PLUMTOPIA_ALERT_CLASS must name the native alert class, e.g. com/plumcrew/plumtopia/NativeAlert"
#endif

namespace {

android_glue::JniHost* jniHost = nullptr;  // owned by the engine once installed

// Called by the host on the engine's main thread when the user closes an alert.
void JNICALL alertDidDismiss(JNIEnv* env, jclass, jstring key, jint buttonIndex) {
    engine::host().deliverAlertDismissal(android_glue::toStdString(env, key), static_cast<int>(buttonIndex));
}

void registerAlertNatives(JNIEnv* env) {
    jclass alert = env->FindClass(PLUMTOPIA_ALERT_CLASS);
    if (!alert) {
        env->ExceptionClear();
        return;
    }
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("alertDidDismiss"), const_cast<char*>("(Ljava/lang/String;I)V"),
         reinterpret_cast<void*>(&alertDidDismiss)},
    };
    if (env->RegisterNatives(alert, methods, 1) != JNI_OK) env->ExceptionClear();
    env->DeleteLocalRef(alert);
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    // The host services exist before the game starts, so launch already reaches them.
    auto host = std::make_unique<android_glue::JniHost>(vm, env, PLUMTOPIA_ACTIVITY_CLASS, PLUMTOPIA_ALERT_CLASS);
    jniHost = host.get();
    engine::setHost(std::move(host));
    registerAlertNatives(env);
    nativeEntry();
    return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (jniHost && vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) jniHost->releaseClasses(env);
    jniHost = nullptr;
    engine::setHost(nullptr);
}
