#pragma once
// The HTML parser fed arbitrary bytes: the libFuzzer target (fuzz/) and the
// robustness tests share this entry.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

// Parses Html twice with one parser, with every event handled, and checks
// the tree: each child's parent is its parent, each element's source record
// names the bytes of its start tag, the read-outs run; then once more with
// closed elements let go (ReleaseClosed), which must fire the same events.
// Answers what is wrong; empty when all holds.
QString checkHtmlParse(const QByteArray &Html);
// checkHtmlParse that aborts on a finding, for the fuzzer; answers 0.
int fuzzHtmlParser(const std::uint8_t *data, std::size_t size);
