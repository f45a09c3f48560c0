// Brushes, movers and poly objects.
#include "kestrel/engine/ABrush.h"

#include "kestrel/core/TextOut.h"
#include "kestrel/engine/UModel.h"

// Registers the three brush classes with their field lists and writes an actor's brush as level
// text. The member and stream forms both end in the FTextOut form, which does the work on a buffer
// its caller flushes.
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
    FTextOut Text(*Out);
    const bool bWritten = ExportBrushOf(Actor, Text);
    // Flush stands first so that it runs even after a failed write; the other order would skip it.
    return Text.Flush() && bWritten;
}

bool ABrush::ExportBrushOf(AActor* Actor, FTextOut& Text)
{
    if (!Actor)
        return false;
    UModel* Model = Actor->Brush;
    if (!Model || !UModel::ObjectClass || !Model->IsA(UModel::ObjectClass))
    {
        Logf(LOG_WARN, "Actor '%s' has no brush model; its brush is not written", Actor->Name.Data());
        // A missing model is no failure: the result tells only whether writes so far went through.
        return Text.IsWritten();
    }

    Text.Text("\r\n\tBegin Brush Name=").Text(Model->Name.Data()).Text("\r\n");
    if (Model->Polys)
        Model->Polys->ExportToLevelText(Text);
    else
        Logf(LOG_WARN, "Brush model '%s' of actor '%s' has no polygon list", Model->Name.Data(), Actor->Name.Data());
    Text.Text("\tEnd Brush\r\n");
    return Text.IsWritten();
}
