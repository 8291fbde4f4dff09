#ifndef VELIN_EXPORT_H
#define VELIN_EXPORT_H

// Symbols marked VELIN_EXPORT form the library's ABI; everything else is
// built with hidden visibility.
#if defined(VELIN_BUILDING_LIBRARY)
#  define VELIN_EXPORT __attribute__((visibility("default")))
#else
#  define VELIN_EXPORT
#endif

#endif
