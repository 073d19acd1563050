// A face that reaches into the loader: the names check must refuse it.
#include "loader/loader.h"
