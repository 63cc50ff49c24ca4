#include "convert/pzMorvel.h"

#include "convert/TpzOptions.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/automation/Automation.h"
#include "server/EngineServer.h"

#include <limits>

using automation::Variant;

bool TpzMorvel::IsAllSheets() const
{
    return pzOptions == nullptr || pzOptions->GetBoolOption(QStringLiteral("AllSheets"), true);
}

int32_t TpzMorvel::SheetIndex() const
{
    return pzOptions != nullptr ? pzOptions->GetIntOption(QStringLiteral("Sheet"), 0) : 0;
}

int32_t TpzMorvel::SaveFormat() const
{
    return pzOptions != nullptr ? pzOptions->FileFormat() : TextFormat;
}

QString TpzMorvel::TargetExtension() const
{
    const int32_t format = SaveFormat();
    if (format == CsvFormat || format == CsvUtf8Format) {
        return QStringLiteral(".csv");
    }
    return TpzExcelOle::TargetExtension();
}

void TpzMorvel::Convert(TpzBatch* batch, TpzNode* node)
{
    const QString target = TargetPath(batch, node);
    if (target.isEmpty()) {
        return; // skipped, or refused by TargetPath (which recorded why)
    }
    try {
        if (platform::IsWebAddress(node->FileName) && pzOptions != nullptr) {
            // The engine downloads a web workbook itself; the project bounds what that may cost.
            server::SetDownloadLimits(int64_t{pzOptions->DownloadMaxMB()} << 20,
                                      std::chrono::seconds(pzOptions->DownloadMaxSeconds()));
        }
        OpenWorkbook(node->FileName);
        // An older target is not deleted before the save: the engine writes the new text beside
        // it and renames it into place only once it is whole, so a save that fails (a full
        // disk, a sheet that does not exist) leaves the older text as it was.
        // The application's own type for a file format is a 16-bit integer.
        const int32_t number = SaveFormat();
        const Variant format = number >= std::numeric_limits<int16_t>::min() &&
                                       number <= std::numeric_limits<int16_t>::max()
                                   ? Variant(static_cast<int16_t>(number))
                                   : Variant(number);
        if (IsAllSheets()) {
            Workbook().Call(QStringLiteral("SaveAs"), {Variant(target), format});
        } else {
            const int32_t n = SheetIndex();
            // 0 (the default, or no number) is the active sheet; any other number is a
            // position, and one below 1 fails as one past the last does rather than saving
            // another sheet than the one asked for.
            const Variant sheet = n == 0 ? Workbook().Get(QStringLiteral("ActiveSheet"))
                                         : Workbook().Get(QStringLiteral("Sheets"), {Variant(n)});
            sheet.Call(QStringLiteral("SaveAs"), {Variant(target), format});
        }
        try {
            node->Notice = Workbook().Get(QStringLiteral("CalcNotice")).ToString();
        } catch (const std::exception&) {
            // an application that does not say: nothing to tell
        }
        // The source is handled by AfterConvert only once the application has let go of it.
        CloseWorkbook();
        AfterConvert(batch, node, target);
        node->ResultText = target;
        node->Status = StatusSuccess;
        batch->AddSuccess();
    } catch (const Exception& error) {
        node->ResultText = error.Message();
        node->Status = StatusFailure;
        batch->AddFailure(error.Message());
    }
    CloseWorkbook();
}

void RegisterMorvel()
{
    RegisterConvertorClass<TpzMorvel>(QStringLiteral("TpzMorvel"));
    if (!automation::IsAutomationClassRegistered(ExcelProgID)) {
        server::RegisterEngineServer();
    }
}
