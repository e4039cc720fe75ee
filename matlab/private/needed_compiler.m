function text = needed_compiler()
% What floodsum needs of a compiler, as build_floodsum:compiler says it.
  text = ['floodsum needs a C++17 compiler: GCC 7, Clang or Xcode 10, Visual Studio 2017 ' ...
          '15.5 or MinGW-w64 GCC 7, or later (in MATLAB, choose one with "mex -setup C++")'];
end
