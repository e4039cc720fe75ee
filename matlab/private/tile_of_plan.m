function [tile, plan] = tile_of_plan(plan, k, vertices, triangles, normals, areas, dot_thresh, max_dist)
% Tile K of a floodsum_tile_plan PLAN as the struct of FLOODSUM_TILES: the
% entry's indices as doubles, and the tile's columns of the mesh in the
% classes the caller holds them in. The triangles stay int32, or take the
% class of TRIANGLES where that is narrower: no position in a tile exceeds
% the caller's own value for the same vertex, since a tile's vertices are
% an ascending subset of the mesh's. When PLAN.whole, the one tile (K = 1)
% is the whole mesh: the arguments as given, vertex_ids and seeds 1:N.
% The PLAN returned no longer holds entry K's triangles, so that a caller
% that keeps it holds them once, in the tile.
  if plan.whole
    n = size(vertices, 2);
    tile = struct('vertex_ids', 1:n, 'seeds', 1:n, 'vertices', vertices, ...
                  'triangles', triangles, 'normals', normals, 'areas', reshape(areas, 1, []), ...
                  'dot_thresh', dot_thresh(1), 'max_dist', max_dist(1));
    return;
  end
  entry = plan.tiles(k);
  ids = entry.vertex_ids;
  tile.vertex_ids = double(ids);
  tile.seeds = double(entry.seeds);
  tile.vertices = vertices(:, ids);
  tile.triangles = entry.triangles;
  plan.tiles(k).triangles = [];
  if any(strcmp(class(triangles), {'int8', 'uint8', 'int16', 'uint16'}))
    tile.triangles = cast(tile.triangles, class(triangles));
  end
  tile.normals = normals(:, ids);
  tile.areas = reshape(areas(ids), 1, []);
  tile.dot_thresh = dot_thresh(1);
  tile.max_dist = max_dist(1);
end
