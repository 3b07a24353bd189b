#include "app/screens.h"

// Registers the catalogue screens with the home menu (called once from registerAllScreens()).
void registerKatalogScreens()
{
}
