// The played-measure table. Building it from the repeat records is not here yet; the lookup is.
#include "score/played_measures.h"

short CalculeIndexMesureSelonRupture(PartitionHandle score, int32_t k)
{
    if (score == nullptr) return -1;
    Handle table = (*score)->tabMesuresJouees;
    if (table == nullptr) return short(k);
    int32_t n = (*score)->nbMesuresJouees;
    int32_t tenus = int32_t(GetTailleHandle(table) / sizeof(int16_t));
    if (n > tenus) n = tenus;
    if (k < 0 || k >= n) return -1;
    return reinterpret_cast<const int16_t*>(*table)[k];
}
