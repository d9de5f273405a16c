// The option records are declared once, beside the tree page that reads them.
#ifndef VMTREE_PAGE_OPTION_RECORDS_H
#define VMTREE_PAGE_OPTION_RECORDS_H

#include "vmtree/page/vek_options.h"

#endif
