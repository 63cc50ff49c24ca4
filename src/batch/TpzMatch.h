#pragma once

#include "batch/pzBatch.h"

// The file-name matcher of the product: a case-insensitive test of a regular expression in the
// VBScript dialect against the full path. A test that fails (an expression that does not
// compile, the engine's matching limit) never counts as a match: a broken filter must not let
// files through, since what passes may be converted and then deleted (DeleteSource). The batch
// refuses an expression that does not compile before it lists anything (PatternError), and
// reports a path that hit the limit (Test).
class TpzMatch : public TpzMatchBase {
public:
    bool Matches(const QString& fileName, const QString& pattern) override;
    bool Test(const QString& fileName, const QString& pattern, QString& error) override;
    QString PatternError(const QString& pattern) override;
};
