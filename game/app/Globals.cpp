/*
 * Defines the process-wide flags and the values they start with.
 */
#include "game/app/Globals.h"

bool setting = true;
bool music = true;
float BtnX = 0.8f;
bool isIphone = false;
