-- The shopping list of shoplist-live, in the layout shoplist-first and
-- shoplist-seed create (they re-create it with their own four rows at
-- every start).
CREATE TABLE test (id INT, produs CHAR(50), yummy INT);
INSERT INTO test VALUES (1, 'Apples', 80), (2, 'Bread', 60), (3, 'Cheese', 90), (4, 'Tea', 40);
