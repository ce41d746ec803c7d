# filterhost.exe's tests under Wine.
