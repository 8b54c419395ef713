#pragma once
// What a closing window does with itself: nothing, hide, free, minimise.
// One declaration for the plug-in windows and the editor contract, which a
// window may both use.

enum TCloseAction { caNone, caHide, caFree, caMinimize };
