#include "statics.h"
#include "settings.h"

QString Statics::baseUrl() { return vura::InstallSettings::get().baseUrl; }
