#include "app/screens.h"

// Registers the stock screens with the home menu (called once from registerAllScreens()).
void registerStokScreens()
{
}
