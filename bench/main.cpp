// The benchmarks' program: every layer's hooks are registered as the plug-in registers them
// before any benchmark runs, so that each measures the model and the drawing the plug-in makes. A
// benchmark that stands a hook in for its own measure registers them all again when it starts.
#include "registration/layer_hooks.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    RegisterLayerHooks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
