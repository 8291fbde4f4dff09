/*
 * Defines the destructors of both codec interfaces with defaulted bodies.
 */
#include "velincodecs.h"
namespace VelinCodecs {
Decoder::~Decoder() = default;
Codec::~Codec() = default;
}
