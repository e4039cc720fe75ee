function test_floodsum_tiled(work_dir, octave_cli)
% floodsum_tiled against floodsum, bit for bit: generated and subdivided
% meshes with shuffled numbering, several tile counts, every runner this
% machine has, edge values of max_dist, non-finite positions, tiles of
% exactly 3 vertices or triangles, every argument class floodsum takes;
% the same errors as floodsum; and tiles computed one by one in fresh
% processes from saved files, then stitched.
% Prints one line "N passed, M failed" and exits non-zero on a failure.
  here = fileparts(mfilename('fullpath'));
  warning('off', 'Octave:maxNumCompThreads:no-effect');

  handle_runner = @(fun, tiles) cellfun(fun, tiles, 'UniformOutput', false);
  runners = {'serial', 'parfor', handle_runner, 'processes'};

  % --- Generated and subdivided meshes, every gate, several tile counts.
  meshes = {};
  [v, t, nrm, a] = grid_mesh(40, 55, 2, 1);
  meshes(end + 1, :) = {'grid 40 x 55, two parts, shuffled', v, t, nrm, a};
  [bv, bt] = floodsum_read_mesh(fullfile(here, '..', '..', 'matlab', 'examples', 'bunny.off'));
  bt = double(bt);
  [bv, bt] = subdivide_mesh(bv, bt);
  [bn, ba] = floodsum_vertex_normals_and_areas(bv, bt);
  [bv, bt, bn, ba] = shuffle_mesh(bv, bt, bn, ba, 2);
  meshes(end + 1, :) = {'bunny subdivided once, shuffled', bv, bt, bn, ba};
  [v, t, nrm, a] = grid_mesh(30, 30, 1, 3);
  k = randperm(size(v, 2), 40);
  v(sub2ind(size(v), randi(3, 1, 40), k)) = [NaN(1, 20), Inf(1, 10), -Inf(1, 10)];
  meshes(end + 1, :) = {'grid with NaN and infinite coordinates', v, t, nrm, a};
  [v, t, nrm, a] = grid_mesh(25, 30, 2, 6);
  [v, t, nrm, a] = untidy(v, t, nrm, a);
  meshes(end + 1, :) = {'grid with isolated vertices, repeated corners, zero-area triangles', v, t, nrm, a};

  % {dot_thresh, max_dist}: a 2-3 ring patch, a wide one, the edge values
  % 0, tiny, negative, larger than the mesh, Inf and NaN.
  gates = {0.5, 1.3; -2, 2.5; cosd(30), 0; -2, 1e-300; 0.5, -1.3; 0.9, 1e6; 0.9, Inf; 0.9, NaN};
  for i = 1:size(meshes, 1)
    [name, v, t, nrm, a] = meshes{i, :};
    for g = 1:size(gates, 1)
      [dot_thresh, max_dist] = gates{g, :};
      want = floodsum(v, t, nrm, a, dot_thresh, max_dist);
      for tiles = [1, 2, 5, 16, 64]
        got = floodsum_tiled(v, t, nrm, a, dot_thresh, max_dist, 'Tiles', tiles);
        same_bits(got, want, sprintf('%s, gates %g %g, %d tiles, serial', name, dot_thresh, max_dist, tiles));
      end
    end
    % Every runner, on a cut that matters.
    want = floodsum(v, t, nrm, a, 0.5, 1.3);
    for r = 1:numel(runners)
      runner = runners{r};
      got = floodsum_tiled(v, t, nrm, a, 0.5, 1.3, 'Tiles', 6, 'Runner', runner, 'Workers', 3);
      if ischar(runner), label = runner; else, label = 'function handle'; end
      same_bits(got, want, sprintf('%s, runner %s', name, label));
    end
  end

  % The cuts are real: tiles far smaller than the mesh, seeds 1..N once.
  [name, v, t, nrm, a] = meshes{1, :};
  tiles = floodsum_tiles(v, t, nrm, a, 0.5, 1.3, 'Tiles', 8);
  held = cellfun(@(x) numel(x.vertex_ids), tiles);
  seeds = cell2mat(cellfun(@(x) x.vertex_ids(x.seeds), tiles, 'UniformOutput', false));
  check(numel(tiles) == 8 && max(held) < 0.25 * size(v, 2), ...
        sprintf('8 tiles of the grid hold %s vertices', mat2str(held)));
  check(isequal(sort(seeds), 1:size(v, 2)), 'seeds of all tiles are 1..N, once each');
  check(all(cellfun(@(x) issorted(x.vertex_ids) && isequal(x.vertices, v(:, x.vertex_ids)), tiles)), ...
        'tile vertices ascending, positions copied');
  threads = maxNumCompThreads();
  k = find(held == max(held), 1);
  same_bits(floodsum_tile_sums(tiles{k}, 2), floodsum_tile_sums(tiles{k}), 'tile sums on 2 threads');
  check(maxNumCompThreads() == threads, 'floodsum_tile_sums puts the thread setting back');
  tiles = floodsum_tiles(v, t, nrm, a, 0.9, Inf, 'Tiles', 8);
  check(numel(tiles) == 1 && isequal(tiles{1}.vertex_ids, 1:size(v, 2)), 'max_dist Inf: one tile');

  % Each tile's call prints its own progress lines through Octave's output:
  % evalc holds those of every tile, in the order of the tiles.
  [v, t, nrm, a] = grid_mesh(60, 70, 1, 2);
  tiles = floodsum_tiles(v, t, nrm, a, 0.5, 1.3, 'Tiles', 3);
  lines = '';
  for k = 1:numel(tiles)
    lines = [lines, sprintf('%g%%\n', (0:1000:numel(tiles{k}.seeds) - 1) * 100 / numel(tiles{k}.seeds))];
  end
  for r = 1:3  % serial, parfor (serial in Octave), function handle: all in this process
    text = evalc('got = floodsum_tiled(v, t, nrm, a, 0.5, 1.3, ''Tiles'', 3, ''Runner'', runners{r});');
    check(strcmp(text, lines), sprintf('progress of the tiles, runner %d: "%s"', r, text));
  end
  % Worker processes compute their tiles at once: their lines come in the
  % order they are printed, each whole.
  text = evalc('got = floodsum_tiled(v, t, nrm, a, 0.5, 1.3, ''Tiles'', 3, ''Runner'', ''processes'', ''Workers'', 2);');
  check(isequal(sort(strsplit(text, sprintf('\n'))), sort(strsplit(lines, sprintf('\n')))), ...
        sprintf('progress of the tiles, worker processes: "%s"', text));
  % The workers are started through the shell, with paths in the temporary
  % folder: a folder name holding $(...), a space and a double or a single
  % quote reaches them as it is, and nothing in it runs.
  caller_dir = pwd();
  tmpdir = getenv('TMPDIR');
  want = floodsum(v, t, nrm, a, 0.5, 1.3);
  for name = {'tmp $(touch marker) "q', 'it''s $(touch marker)'}
    base = tempname();
    odd = fullfile(base, name{1});
    mkdir(odd);
    cd(base);
    setenv('TMPDIR', odd);
    failure = '';
    try
      evalc(['got = floodsum_tiled(v, t, nrm, a, 0.5, 1.3, ''Tiles'', 3, ' ...
             '''Runner'', ''processes'', ''Workers'', 2);']);
    catch err
      got = [];
      failure = [err.identifier ' ' err.message];
    end
    if isempty(tmpdir)
      unsetenv('TMPDIR');
    else
      setenv('TMPDIR', tmpdir);
    end
    cd(caller_dir);
    same_bits(got, want, ['worker processes, TMPDIR ' odd ' ' failure]);
    check(~exist(fullfile(base, 'marker'), 'file'), ['TMPDIR ' odd ': the command in it ran']);
    confirm_recursive_rmdir(false, 'local');
    rmdir(base, 's');
  end
  file = [tempname() '.diary'];
  diary(file);
  got = floodsum_tiled(v, t, nrm, a, 0.5, 1.3, 'Tiles', 3);
  diary('off');
  text = fileread(file);
  delete(file);
  check(strcmp(text, lines), sprintf('progress of the tiles in the diary: "%s"', text));

  % --- Tiles of exactly 3 vertices, 3 triangles, or both: two clusters far
  % apart with as many vertices each, so that each is a tile of its own.
  % floodsum itself refuses such a tile.
  cases = {{'one triangle', 'one triangle thrice'}, {'strip of three', 'strip of three'}};
  shapes_wanted = {[3 1; 3 3], [5 3; 5 3]};
  for c = 1:numel(cases)
    [v, t] = clusters(cases{c});
    nrm = repmat([0; 0; 1], 1, size(v, 2));
    a = 1:size(v, 2);
    tiles = floodsum_tiles(v, t, nrm, a, 0, 2, 'Tiles', 2);
    shapes = cellfun(@(x) [size(x.vertices, 2), size(x.triangles, 2)], tiles, 'UniformOutput', false);
    shapes = cat(1, shapes{:});
    check(isequal(shapes, shapes_wanted{c}), sprintf('cluster tiles: %s', mat2str(shapes)));
    want = floodsum(v, t, nrm, a, 0, 2);
    for r = 1:numel(runners)
      same_bits(floodsum_tiled(v, t, nrm, a, 0, 2, 'Tiles', 2, 'Runner', runners{r}, 'Workers', 2), ...
                want, sprintf('tiles of shapes %s, runner %d', mat2str(shapes_wanted{c}), r));
    end
  end

  % floodsum_tile takes 3 vertices or 3 triangles as they are, where floodsum
  % refuses them: its sums are floodsum's on the same mesh with an isolated
  % fourth vertex or a repeated triangle, which change no patch. Its other
  % errors are floodsum's.
  v3 = [0 1 0; 0 0 1; 0 0 0];
  n3 = repmat([0; 0; 1], 1, 3);
  padded = floodsum([v3, [9; 9; 9]], [1; 2; 3], [n3, [0; 0; 1]], [1 2 4 8], 0, 2);
  same_bits(floodsum_tile(v3, [1; 2; 3], n3, [1 2 4], 0, 2), padded(1:3), 'floodsum_tile, 3 vertices');
  [v5, t3] = clusters({'strip of three'});
  n5 = repmat([0; 0; 1], 1, 5);
  same_bits(floodsum_tile(v5, t3, n5, 1:5, 0, 1.2), floodsum(v5, t3(:, [1 2 3 1]), n5, 1:5, 0, 1.2), ...
            'floodsum_tile, 3 triangles');
  want = caught(@() floodsum(v5, t3(:, [1 2 3 1]), n5, 1:4, 0, 1.2));
  check(isequal(caught(@() floodsum_tile(v5, t3, n5, 1:4, 0, 1.2)), want) && ...
        strcmp(want.identifier, 'floodsum:areaCount'), 'floodsum_tile: floodsum''s errors');
  % With seeds, in any order and repeated, in either class: the whole
  % call's sums of those vertices, and only those; anything but vertex
  % numbers 1..K is refused.
  [v, t, nrm, a] = grid_mesh(9, 11, 1, 3);
  whole = floodsum(v, t, nrm, a, 0.5, 1.3);
  for seeds = {[7 3 99 3 1], single([99; 5]), zeros(1, 0)}
    got = floodsum_tile(v, t, nrm, a, 0.5, 1.3, seeds{1});
    same_bits(got, whole(double(seeds{1}(:)')), sprintf('floodsum_tile, seeds %s', mat2str(seeds{1})));
  end
  for seeds = {0, 100, 1.5, NaN, -Inf, [1 2 Inf]}
    err = caught(@() floodsum_tile(v, t, nrm, a, 0.5, 1.3, seeds{1}));
    check(strcmp(err.identifier, 'floodsum:badSeeds') && ...
          strcmp(err.message, 'floodsum: Argument ''seeds'' must hold vertex numbers from 1 to 99.'), ...
          sprintf('floodsum_tile refuses seeds %s: %s', mat2str(seeds{1}), err.message));
  end
  err = caught(@() floodsum_tile(v, t, nrm, a, 0.5, 1.3, int32(1)));
  check(strcmp(err.identifier, 'floodsum:argumentClass'), 'floodsum_tile: int32 seeds refused');

  % --- Every class floodsum takes: integer corners, single positions,
  % normals, areas and thresholds give floodsum's bits on the same arguments
  % (which are those of their double copies), and the tiles keep the
  % caller's classes. 120 vertices, so that the corners fit int8.
  [v, t, nrm, a] = grid_mesh(10, 12, 1, 6);
  sv = single(v); snrm = single(nrm); sa = single(a);
  want = floodsum(double(sv), t, double(snrm), double(sa), double(single(0.5)), double(single(1.3)));
  classes = {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64', 'double'};
  for c = 1:numel(classes)
    ct = cast(t, classes{c});
    same_bits(floodsum(sv, ct, snrm, sa, single(0.5), single(1.3)), want, ...
              sprintf('floodsum, single values and %s corners', classes{c}));
    for r = 1:numel(runners)
      got = floodsum_tiled(sv, ct, snrm, sa, single(0.5), single(1.3), 'Tiles', 4, ...
                           'Runner', runners{r}, 'Workers', 2);
      same_bits(got, want, sprintf('single values and %s corners, runner %d', classes{c}, r));
    end
    tiles = floodsum_tiles(sv, ct, snrm, sa, single(0.5), single(1.3), 'Tiles', 4);
    corner_class = 'int32';
    if any(strcmp(classes{c}, {'int8', 'uint8', 'int16', 'uint16'}))
      corner_class = classes{c};
    end
    kept = numel(tiles) > 1 && all(cellfun(@(x) isa(x.vertices, 'single') && ...
                                   isa(x.normals, 'single') && isa(x.areas, 'single') && ...
                                   isa(x.max_dist, 'single') && ...
                                   isa(x.triangles, corner_class), tiles));
    check(kept, sprintf('tiles of single values and %s corners keep their classes', classes{c}));
  end
  same_bits(floodsum_tiled(v, int32(t), nrm, a, 0.5, 1.3, 'Tiles', 3), ...
            floodsum(v, t, nrm, a, 0.5, 1.3), 'double values, int32 corners');

  % --- The same errors as floodsum, for the six arguments.
  v = [0 1 0 1; 0 0 1 1; 0 0 0 0];
  nrm = repmat([0; 0; 1], 1, 4);
  bad = {
    {eye(3), [1; 2; 3], eye(3), [1 1 1], 0, 1}
    {v, [1 2 3; 2 3 4; 3 4 1], nrm, 1:4, 0, 1}
    {v, zeros(3, 0), nrm', 1:4, 0, 1}
    {v, zeros(3, 0), [nrm; 1 1 1 1], 1:4, 0, 1}
    {int16(v), zeros(3, 0), nrm, 1:4, 0, 1}
    {v, single([1; 2; 3]), nrm, 1:4, 0, 1}
    {v, zeros(3, 0), nrm, true(1, 4), 0, 1}
    {v, zeros(3, 0), nrm, 1:4, 0, struct()}
    {v, zeros(3, 0), sparse(nrm), 1:4, 0, 1}
    {v, zeros(3, 0), nrm, 1:4, 0, 1i}
    {v, zeros(3, 0), nrm, 1:4, int8(0), 1}
    {v(1:2, :), zeros(3, 0), nrm, 1:4, 0, 1}
    {v, [1 2; 2 3], nrm, 1:4, 0, 1}
    {v, zeros(3, 0), nrm, 1:3, 0, 1}
    {v, zeros(3, 0), nrm, 1:4, [], 1}
    {v, zeros(3, 0), nrm, 1:4, 0, []}
    {v, [1; 2; 0], nrm, 1:4, 0, 1}
    {v, [1; 2; 5], nrm, 1:4, 0, 1}
    {v, [1; 2; NaN], nrm, 1:4, 0, 1}
    {v, [1; 2; -Inf], nrm, 1:4, 0, 1}
    {v, [1; 2; -0.5], nrm, 1:4, 0, 1}
    {v, uint8([1; 2; 5]), nrm, 1:4, 0, 1}
    {single(v), int64([1; 0; 2]), nrm, 1:4, 0, 1}
  };
  for i = 1:numel(bad)
    args = bad{i};
    want = caught(@() floodsum(args{:}));
    for tiles = [1, 3]
      got = caught(@() floodsum_tiled(args{:}, 'Tiles', tiles));
      check(~isempty(want.identifier) && isequal(got, want), ...
            sprintf('bad arguments %d, %d tiles: %s "%s", floodsum gives %s "%s"', i, tiles, ...
                    got.identifier, got.message, want.identifier, want.message));
    end
    got = caught(@() floodsum_tiles(args{:}, 'Tiles', 3));
    check(isequal(got, want), sprintf('floodsum_tiles, bad arguments %d: %s', i, got.identifier));
  end
  ok = v; a = 1:4;
  usage = {
    @() floodsum_tiled(ok, zeros(3, 0), nrm, a, 0)
    @() floodsum_tiled(ok, zeros(3, 0), nrm, a, 0, 1, 'Tiles')
  };
  for i = 1:numel(usage)
    check(strcmp(caught(usage{i}).identifier, 'floodsum:usage'), sprintf('usage %d', i));
  end
  options = {
    {'Tiles', 0}, {'Tiles', 2.5}, {'Tiles', NaN}, {'Tiles', [2 3]}, {'Runner', 'cluster'}, ...
    {'Runner', 3}, {'Workers', -1}, {'Colour', 1}, {7, 1}
  };
  for i = 1:numel(options)
    got = caught(@() floodsum_tiled(ok, zeros(3, 0), nrm, a, 0, 1, options{i}{:}));
    check(strcmp(got.identifier, 'floodsum:badOption'), sprintf('option %d: %s', i, got.identifier));
  end
  [v, t, nrm, a] = grid_mesh(20, 20, 1, 4);
  short_runner = @(fun, tiles) cellfun(@(x) 1, tiles, 'UniformOutput', false);
  got = caught(@() floodsum_tiled(v, t, nrm, a, 0.5, 1.3, 'Tiles', 4, 'Runner', short_runner));
  check(strcmp(got.identifier, 'floodsum:badTiles'), ['runner with wrong results: ' got.identifier]);
  tiles = floodsum_tiles(v, t, nrm, a, 0.5, 1.3, 'Tiles', 4);
  results = cellfun(@floodsum_tile_sums, tiles, 'UniformOutput', false);
  got = caught(@() floodsum_stitch(tiles([1 1 2 3]), results));
  check(strcmp(got.identifier, 'floodsum:badTiles'), ['stitch, a tile twice: ' got.identifier]);
  % Tiles not as floodsum_tiles makes them are refused, naming the tile
  % (the second, after a good one), before anything is read from them.
  good = struct('vertex_ids', 3, 'seeds', 1);
  bad_tiles = {
    'a seed past vertex_ids', struct('vertex_ids', [1 2], 'seeds', [1 3])
    'a seed of 0',            struct('vertex_ids', [1 2], 'seeds', [0 1])
    'a fractional seed',      struct('vertex_ids', [1 2], 'seeds', [1 1.5])
    'a NaN seed',             struct('vertex_ids', [1 2], 'seeds', [1 NaN])
    'logical seeds',          struct('vertex_ids', [1 2], 'seeds', [true true])
    'no vertex_ids',          struct('seeds', [1 2])
    'no seeds',               struct('vertex_ids', [1 2])
    'vertex_ids in a cell',   struct('vertex_ids', {{1, 2}}, 'seeds', [1 2])
    'not a struct',           [1 2]
  };
  for i = 1:size(bad_tiles, 1)
    got = caught(@() floodsum_stitch({good, bad_tiles{i, 2}}, {5, [1 2]}));
    check(strcmp(got.identifier, 'floodsum:badTiles') && ...
          ~isempty(regexp(got.message, '[Tt]ile 2\>', 'once')), ...
          sprintf('stitch, %s: %s "%s"', bad_tiles{i, 1}, got.identifier, got.message));
  end

  % --- Tiles saved to files, each computed in a fresh process that holds
  % only its tile and floodsum, then stitched.
  [v, t, nrm, a] = grid_mesh(45, 40, 1, 5);
  tiles = floodsum_tiles(v, t, nrm, a, 0.5, 1.3, 'Tiles', 4);
  if ~exist(work_dir, 'dir')
    mkdir(work_dir);
  end
  module_dir = fileparts(which('floodsum'));
  results = cell(size(tiles));
  for k = 1:numel(tiles)
    tile = tiles{k};
    tile_file = fullfile(work_dir, sprintf('tile_%d.mat', k));
    sums_file = fullfile(work_dir, sprintf('sums_%d.mat', k));
    save('-v7', tile_file, 'tile');
    if exist(sums_file, 'file')
      delete(sums_file);
    end
    script = sprintf(['addpath(''%s''); load(''%s''); sums = floodsum_tile_sums(tile); ' ...
                      'save(''-v7'', ''%s'', ''sums'');'], module_dir, tile_file, sums_file);
    [status, output] = system(sprintf('"%s" --no-gui --norc --no-history --eval "%s"', ...
                                      octave_cli, script));
    check(status == 0, sprintf('fresh process for tile %d: %s', k, output));
    if exist(sums_file, 'file')
      loaded = load(sums_file);
      results{k} = loaded.sums;
    end
  end
  same_bits(floodsum_stitch(tiles, results), floodsum(v, t, nrm, a, 0.5, 1.3), ...
            'tiles from files in fresh processes, stitched');
  lean = cellfun(@(x) struct('vertex_ids', x.vertex_ids, 'seeds', x.seeds), tiles);
  same_bits(floodsum_stitch(lean, results), floodsum(v, t, nrm, a, 0.5, 1.3), ...
            'stitched from vertex_ids and seeds alone');

  % The help text explains the guarantee.
  check(~isempty(strfind(help('floodsum_tiled'), 'Why the bits are the same')), 'help text');

  test_summary();
end

% Noisy grids of two triangles per cell, `parts` of them side by side, with
% normals tilted up to 0.3 from +z, and numbered at random.
function [v, t, nrm, a] = grid_mesh(rows, cols, parts, seed)
  rand('state', seed);
  per = rows * cols;
  [c, r] = meshgrid(0:cols - 1, 0:rows - 1);
  v = zeros(3, 0);
  t = zeros(3, 0);
  for p = 1:parts
    x = c(:)' + (p - 1) * (cols + 3) + 0.3 * (2 * rand(1, per) - 1);
    y = r(:)' + 0.3 * (2 * rand(1, per) - 1);
    v = [v, [x; y; 0.2 * (2 * rand(1, per) - 1)]];
    id = reshape(1:per, rows, cols) + (p - 1) * per;
    v00 = id(1:end - 1, 1:end - 1); v01 = id(1:end - 1, 2:end);
    v10 = id(2:end, 1:end - 1); v11 = id(2:end, 2:end);
    t = [t, [v00(:)'; v01(:)'; v11(:)'], [v00(:)'; v11(:)'; v10(:)']];
  end
  n = size(v, 2);
  nrm = [0.3 * (2 * rand(2, n) - 1); ones(1, n)];
  nrm = nrm ./ repmat(sqrt(sum(nrm .^ 2, 1)), 3, 1);
  a = 0.25 + 1.5 * rand(1, n);
  [v, t, nrm, a] = shuffle_mesh(v, t, nrm, a, seed);
end

% What scanned meshes hold besides clean triangles: 30 vertices that no
% triangle names (20 at the grid's own positions, 10 far away), triangles
% with a repeated corner, and triangles of zero area (a vertex of their own
% stacked twice on a corner, or a midpoint between two corners), spread
% through the numbering.
function [v, t, nrm, a] = untidy(v, t, nrm, a)
  rand('state', 7);
  n = size(v, 2);
  m = size(t, 2);
  pick = randperm(m, 60);
  repeated = t(:, pick(1:30));
  repeated(3, :) = repeated(1, :);
  line = t(:, pick(31:60));
  stacked = n + 31:n + 40;           % on the first corners of line(:, 1:10)
  middle = n + 41:n + 60;            % halfway along line(1:2, 11:30)
  v = [v, v(:, 1:20), [1e3 + (1:10); zeros(2, 10)], v(:, line(1, 1:10)), ...
       (v(:, line(1, 11:30)) + v(:, line(2, 11:30))) / 2];
  nrm = [nrm, repmat([0; 0; 1], 1, 60)];
  a = [a, 0.5 * ones(1, 60)];
  flat = [[stacked; line(1, 1:10); line(1, 1:10)], [line(1, 11:30); middle; line(2, 11:30)]];
  t = [t(:, 1:floor(m / 2)), repeated, flat, t(:, floor(m / 2) + 1:end)];
  [v, t, nrm, a] = shuffle_mesh(v, t, nrm, a, 9);
end

% Clusters 100 apart along x, in the plane z = 0: 'one triangle' (3
% vertices), 'one triangle thrice' (3 vertices, the triangle in three
% rotations) or 'strip of three' (5 vertices, 3 triangles).
function [v, t] = clusters(kinds)
  v = zeros(3, 0);
  t = zeros(3, 0);
  for k = 1:numel(kinds)
    base = size(v, 2);
    switch kinds{k}
      case 'one triangle'
        p = [0 1 0; 0 0 1]; c = [1; 2; 3];
      case 'one triangle thrice'
        p = [0 1 0; 0 0 1]; c = [1 2 3; 2 3 1; 3 1 2]';
      case 'strip of three'
        p = [0 1 0 1 2; 0 0 1 1 0]; c = [1 2 3; 2 4 3; 2 5 4]';
    end
    v = [v, [p(1, :) + 100 * (k - 1); p(2, :); zeros(1, size(p, 2))]];
    t = [t, c + base];
  end
end
