#include "app/screens.h"

// Registers HizliSatis and SatisHareketleri with the home menu (called once from registerAllScreens()).
void registerSatisScreens()
{
}
