#pragma once
// The statistics client's readers fed arbitrary bytes: the markup reader,
// the XML packet loader and the table file loader. The libFuzzer target
// (fuzz/) and the robustness tests share this entry.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

// Reads Data as a packet and as a table file and checks what must hold:
// every child's parent is its parent, a loaded packet's rows carry only its
// columns, a table file that loads saves back to a file that loads to the
// same rows. Answers what is wrong; empty when all holds.
QString checkStatReaders(const QByteArray &Data);
// checkStatReaders that aborts on a finding, for the fuzzer; answers 0.
int fuzzStatReaders(const std::uint8_t *data, std::size_t size);
