#include "app/screens.h"

#include "anasayfa/screen_registry.h"
#include "barcode_scanner.h"

// Registers the camera scanner with the home menu (called once from registerAllScreens()).
void registerBarcodeScannerScreen()
{
    screen_registry::registerBarcodeScanner(&BarcodeScanner::tara);
}
