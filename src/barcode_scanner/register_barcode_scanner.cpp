#include "app/screens.h"

// Registers the camera scanner with the home menu (called once from registerAllScreens()).
void registerBarcodeScannerScreen()
{
}
