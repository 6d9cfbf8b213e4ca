// Natives of the Java test host's Driver class: they call the engine's host services,
// which the glue under test routes to the Java host classes.
#include <jni.h>

#include <string>

#include "engine/platform/Host.h"
#include "platform/android/JniHost.h"

namespace {
std::string dismissals;  // "key:index;" per dismissal, in order
}

extern "C" {

JNIEXPORT void JNICALL Java_com_plumcrew_plumtopia_test_Driver_recordDismissals(JNIEnv*, jclass) {
    engine::host().setAlertDismissHandler([](const std::string& key, int index) {
        dismissals += key + ":" + std::to_string(index) + ";";
    });
}

JNIEXPORT jstring JNICALL Java_com_plumcrew_plumtopia_test_Driver_takeDismissals(JNIEnv* env, jclass) {
    jstring out = env->NewStringUTF(dismissals.c_str());
    dismissals.clear();
    return out;
}

JNIEXPORT jboolean JNICALL Java_com_plumcrew_plumtopia_test_Driver_openRate(JNIEnv*, jclass) {
    return engine::host().openRatePage();
}

JNIEXPORT jboolean JNICALL Java_com_plumcrew_plumtopia_test_Driver_share(JNIEnv* env, jclass, jstring file) {
    return engine::host().saveImageAndShare(android_glue::toStdString(env, file));
}

JNIEXPORT jboolean JNICALL Java_com_plumcrew_plumtopia_test_Driver_toast(JNIEnv*, jclass) {
    return engine::host().showToast();
}

JNIEXPORT jstring JNICALL Java_com_plumcrew_plumtopia_test_Driver_showAlert(JNIEnv* env, jclass, jstring title,
                                                                           jstring message, jstring cancel,
                                                                           jstring ret, jstring other) {
    using android_glue::toStdString;
    auto key = engine::host().showNativeAlert({toStdString(env, title), toStdString(env, message),
                                               toStdString(env, cancel), toStdString(env, ret),
                                               toStdString(env, other)});
    return key ? env->NewStringUTF(key->c_str()) : nullptr;
}

// Every host call `times` times from one native frame: leaked local references would
// pile up here and -Xcheck:jni would report them.
JNIEXPORT jint JNICALL Java_com_plumcrew_plumtopia_test_Driver_callLoop(JNIEnv*, jclass, jint times) {
    jint found = 0;
    for (jint i = 0; i < times; ++i) {
        found += engine::host().openRatePage();
        found += engine::host().saveImageAndShare("PlumcrewTeamPic.png");
        found += engine::host().showToast();
        found += engine::host().showNativeAlert({"t", "m", "c", "r", ""}).has_value();
    }
    return found;
}

}  // extern "C"
