#pragma once
// What a fuzz target offers besides its entry point: a well-formed input made from a random
// source, which the replay driver mutates.
#include <QByteArray>
#include <QRandomGenerator>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
QByteArray krFuzzSeed(QRandomGenerator &random);
