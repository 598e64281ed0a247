// Whether a codec can carry a text: QTextCodec::canEncode's answer, without
// a converter of its own for every text that is all ASCII, as nearly every
// station and channel code is.  Safe from any thread.
#pragma once

#include <QString>

class QTextCodec;

bool canEncode(QTextCodec *codec, const QString &text);
