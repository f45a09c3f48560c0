// Brushes, movers and poly objects.
#include "kestrel/engine/ABrush.h"

#include "kestrel/engine/UModel.h"

// Registers the three brush classes under the package name "Engine" and writes a brush as a block
// of level text; ExportToLevelText hands over to the static ExportBrushOf, so brushes and other
// actors share one format.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ABrush, "Brush", "Engine", 0, BRUSH_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AMover, "Mover", "Engine", 0, MOVER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(APolyObj, "PolyObj", "Engine", 0, POLYOBJ_FIELDS)

bool ABrush::ExportToFile(const char* Dir, const char* Type)
{
    (void)Dir;
    (void)Type;
    return false;
}

bool ABrush::ExportToLevelText(basalt::FileStreamOut* Out)
{
    return ExportBrushOf(this, Out);
}

bool ABrush::ExportBrushOf(AActor* Actor, basalt::FileStreamOut* Out)
{
    if (!Actor || !Out)
        return false;
    UModel* Model = Actor->Brush;
    if (!Model || !UModel::ObjectClass || !Model->IsA(UModel::ObjectClass))
    {
        // Having nothing to write counts as success; false is kept for null arguments and failed
        // writes.
        Logf(LOG_WARN, "Actor '%s' has no brush model; its brush is not written", Actor->Name.Data());
        return true;
    }

    // The &= steps below run their write even after an earlier one failed, so the End line is
    // still attempted while one failure keeps the result false.
    bool bWritten = Out->Printf("\r\n\tBegin Brush Name=%s\r\n", Model->Name.Data()) >= 0;
    if (Model->Polys)
        bWritten &= Model->Polys->ExportToLevelText(Out);
    else
        Logf(LOG_WARN, "Brush model '%s' of actor '%s' has no polygon list", Model->Name.Data(), Actor->Name.Data());
    bWritten &= Out->Printf("\tEnd Brush\r\n") >= 0;
    return bWritten;
}
