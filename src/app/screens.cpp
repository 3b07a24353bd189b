#include "screens.h"

void registerAllScreens()
{
    registerSatisScreens();
    registerKatalogScreens();
    registerStokScreens();
    registerBarcodeScannerScreen();
}
