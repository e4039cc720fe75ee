%FLOODSUM_TILE  FLOODSUM on one tile's arrays (compiled; used by FLOODSUM_TILE_SUMS).
%   SUMS = FLOODSUM_TILE(VERTICES, TRIANGLES, NORMALS, AREAS, DOT_THRESH, MAX_DIST)
%   SUMS = FLOODSUM_TILE(..., SEEDS)
%
%   The same call as FLOODSUM, with its classes, checks, identifiers,
%   messages, threads, progress lines and Ctrl-C, but for arrays that are
%   3 x K and 3 x T by construction, as a tile's are: a tile of exactly 3
%   vertices or 3 triangles is taken as it is, where FLOODSUM takes 3
%   columns for a matrix passed the wrong way round.
%
%   With SEEDS, a double or single array of vertex numbers 1..K in any
%   order, only those vertices' patches are flooded: SUMS is 1 x
%   numel(SEEDS), SUMS(i) having the bits of the whole call's sum of vertex
%   SEEDS(i), and the progress lines count the seeds. Anything else in
%   SEEDS is refused with floodsum:badSeeds.
%
%   See also FLOODSUM_TILE_SUMS, FLOODSUM.

% floodsum_tile is a compiled function: this file holds its help text, and
% stands in for it until it is built.
error('floodsum:notBuilt', ...
      'floodsum_tile is not built yet: run build_floodsum in %s first.', fileparts(mfilename('fullpath')));
