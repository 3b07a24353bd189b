/*
 * Calls each subsystem's registration function once, in a fixed sequence.
 */
#include "screens.h"

void registerAllScreens()
{
    registerHesapScreens();
    registerAnasayfaScreens();
    registerSatisScreens();
    registerKatalogScreens();
    registerStokScreens();
    registerBarcodeScannerScreen();
}
