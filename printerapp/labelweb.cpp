#include "labelweb.h"

void AttachLabelWebPage(pappl_printer_t* /*printer*/) {}
